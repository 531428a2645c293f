; The shell's Windows installer, for one user: no elevation, so that the shell's own update can
; run it silently. makensis -INPUTCHARSET UTF8 -DSETTINGS=<file> velmo_wallet.nsi, where the
; settings file (written by build_installer.cmake) defines VERSION, VERSION_QUAD, PUBLISHER,
; COPYRIGHT, PROGRAM, LOADER, LOADER_LICENSE, ICON, OUTFILE and, to sign the uninstaller,
; UNINSTALLER_SIGN_COMMAND.
;
; Command line (besides NSIS's own /S and /D=<folder>, which must come last):
;   /UPDATE  the running shell handed this installer over: wait until it has exited and its
;            files can be replaced, then replace them; a failed wait changes nothing
;   /R       start the installed shell after a successful install
;
; One setup at a time: a setup (or the uninstaller) that finds another one at work on the
; user's install waits for it to finish before it touches anything.
Unicode true
; The default 32-bit stub does not run under a 64-bit-only Wine, and the program is 64-bit.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
; File times are not stored, so that the installer depends on the payload's bytes alone.
SetDateSave off
CRCCheck on

!include "${SETTINGS}"
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "Velmo-wallet"
; The product's name in Persian, as the program's window shows it.
!define PRODUCT_FA "کیف‌پول"
!define IDENTIFIER "io.velmo.desktop.wallet"
!define EXE "velmo_wallet.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; The engine's data (cookies, storage) lies outside the program folder, made by the shell.
!define ENGINE_DATA "$LOCALAPPDATA\${IDENTIFIER}\WebView2"
; The Evergreen WebView2 Runtime's client id, under which its installers record its version.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"
!define UPDATE_WAIT_TENTHS 300
!define LOG_NAME "velmo-wallet-setup.log"
; What the installer puts into the program folder (ForEachPayloadFile, and the uninstaller
; removes exactly these): ${EXE}, WebView2Loader.dll, LICENSE.txt and ${UNINSTALLER}.
!define STAGING_NAME ".velmo-setup-new"
; The lock that serialises setups and the uninstaller of the user's session: a named mutex in
; the session's namespace, held from the start of the work on the files to its end. A holder's
; work is bounded (the update's own wait, then the copies), so the next one waits long enough
; for it; a holder that ends without letting go (killed) leaves the mutex abandoned, which the
; next one takes as free (WaitForSingleObject's WAIT_ABANDONED; Win32 docs of CreateMutexW and
; WaitForSingleObject, learn.microsoft.com/windows/win32/api/synchapi).
!define SETUP_LOCK "Local\${IDENTIFIER}.setup"
!define SETUP_LOCK_WAIT_MS 300000
!define SETUP_LOG_LOCK "Local\${IDENTIFIER}.setup-log"

; Pages and messages in the user's display language (see the language strings below).
Name "$(ProductName)"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "$(ProductName) ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"

!ifdef UNINSTALLER_SIGN_COMMAND
  !uninstfinalize `${UNINSTALLER_SIGN_COMMAND}`
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "$(StartProgram)"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(UninstallKeepsData)"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The pages and messages: English, the first and so the language of every system whose
; display language has no table here, and Persian (NSIS's Farsi, LANG_FARSI 1065, right to
; left). NSIS sets $LANGUAGE before .onInit from the user's display language
; (GetUserDefaultUILanguage), silent runs too. The log stays English: it is for support.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Farsi"

; In the Persian texts a right-to-left mark (U+200F) opens each paragraph, and paths, addresses
; and the English details of a failure are kept whole as left-to-right runs (U+2066 ... U+2069).
LangString ProductName ${LANG_ENGLISH} "${PRODUCT}"
LangString ProductName ${LANG_FARSI} "${PRODUCT_FA}"
LangString StartProgram ${LANG_ENGLISH} "Start ${PRODUCT}"
LangString StartProgram ${LANG_FARSI} "اجرای ${PRODUCT_FA}"
LangString UninstallKeepsData ${LANG_ENGLISH} "${PRODUCT} will be removed from the folder \
  below. The panel's saved data (sign-in, settings) in $LOCALAPPDATA\${IDENTIFIER} is kept, so \
  that a new install finds it; delete that folder yourself to remove it too."
LangString UninstallKeepsData ${LANG_FARSI} "‏${PRODUCT_FA} از پوشهٔ زیر حذف می‌شود. \
  داده‌های ذخیره‌شدهٔ پنل (ورود، تنظیمات) در ⁦$LOCALAPPDATA\${IDENTIFIER}⁩ می‌ماند تا \
  نصب بعدی آن‌ها را بیابد؛ برای پاک کردن آن‌ها هم، آن پوشه را خودتان حذف کنید."
LangString RuntimeMissing ${LANG_ENGLISH} "${PRODUCT} needs the Microsoft Edge WebView2 \
  Runtime, which is not installed on this computer.$\r$\n$\r$\nSetup will install ${PRODUCT} \
  now. Before you start it, install the Evergreen WebView2 Runtime from$\r$\n\
  ${WEBVIEW2_DOWNLOAD}$\r$\n$\r$\n(On Windows 11 the runtime is part of the system.)"
LangString RuntimeMissing ${LANG_FARSI} "‏${PRODUCT_FA} به Microsoft Edge WebView2 Runtime \
  نیاز دارد، که روی این رایانه نصب نیست.$\r$\n$\r$\n‏برنامهٔ نصب اکنون ${PRODUCT_FA} را \
  نصب می‌کند. پیش از باز کردن آن، Evergreen WebView2 Runtime را از این نشانی نصب کنید:\
  $\r$\n‏⁦${WEBVIEW2_DOWNLOAD}⁩$\r$\n$\r$\n‏(در ویندوز ۱۱ این Runtime بخشی از \
  سیستم است.)"
; A failure's message, with the reason as the log gives it (in English).
Var FailureReason
LangString NotInstalled ${LANG_ENGLISH} "${PRODUCT} ${VERSION} was not installed: $FailureReason"
LangString NotInstalled ${LANG_FARSI} "‏${PRODUCT_FA} ⁦${VERSION}⁩ نصب نشد. \
  جزئیات: ⁦$FailureReason⁩"
LangString NotRemoved ${LANG_ENGLISH} "${PRODUCT} was not removed: $FailureReason"
LangString NotRemoved ${LANG_FARSI} "‏${PRODUCT_FA} حذف نشد. جزئیات: ⁦$FailureReason⁩"

; Shows `TEXT` with the buttons and icon of `FLAGS`, read and aligned right to left where the
; language is ($(^RTL) is 1 for a right-to-left language table); OK when silent.
!macro ShowMessage FLAGS TEXT
  ${If} "$(^RTL)" == "1"
    MessageBox ${FLAGS}|MB_RTLREADING|MB_RIGHT `${TEXT}` /SD IDOK
  ${Else}
    MessageBox ${FLAGS} `${TEXT}` /SD IDOK
  ${EndIf}
!macroend
!define ShowMessage "!insertmacro ShowMessage"

Var Update
Var Relaunch
Var LogFile
Var Staging
Var Failed
Var SetupLock
Var WaitedForSetup

; ---- The log: UTF-16 lines with the local time, in %TEMP%, in every mode. ----

!macro WriteLogLine PREFIX TEXT
  Push `${TEXT}`
  Call ${PREFIX}WriteLog
!macroend
!define Log "!insertmacro WriteLogLine ''"
!define UnLog "!insertmacro WriteLogLine un."

!macro DefineWriteLog PREFIX
  Function ${PREFIX}WriteLog
    Exch $0
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    Push $6
    Push $7
    Push $8
    Push $9
    ${GetTime} "" "L" $1 $2 $3 $4 $5 $6 $7
    ; Two setups may write at once (one waits for the other's lock and says so): each line is
    ; written under a lock of its own, so that neither the file's start nor a line of the
    ; other's is lost. Without the lock (it cannot be made, or is not let go of within 5 s) the
    ; line is written all the same.
    System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_LOG_LOCK}") p .r9'
    ${If} $9 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r9, i 5000) i'
    ${EndIf}
    ClearErrors
    ${If} ${FileExists} "$LogFile"
      FileOpen $8 "$LogFile" a
      FileSeek $8 0 END
    ${Else}
      FileOpen $8 "$LogFile" w
      FileWriteUTF16LE /BOM $8 ""
    ${EndIf}
    ${IfNot} ${Errors}
      FileWriteUTF16LE $8 "$3-$2-$1 $5:$6:$7 $0$\r$\n"
      FileClose $8
    ${EndIf}
    ${If} $9 P<> 0
      System::Call 'kernel32::ReleaseMutex(p r9)'
      System::Call 'kernel32::CloseHandle(p r9)'
    ${EndIf}
    DetailPrint "$0"
    Pop $9
    Pop $8
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!insertmacro DefineWriteLog ""
!insertmacro DefineWriteLog "un."

; Ends the install with `TEXT` as the reason: in the log, and in a message when not silent.
!macro FailInstall TEXT
  ${Log} "install failed: ${TEXT}"
  StrCpy $FailureReason `${TEXT}`
  ${ShowMessage} MB_OK|MB_ICONSTOP "$(NotInstalled)"
  SetErrorLevel 2
  Abort "${TEXT}"
!macroend
!define FailInstall "!insertmacro FailInstall"

; ---- One setup at a time. ----

; Takes the setup lock for the calling thread, which keeps it until it ends (the process's or
; the section's thread, whichever runs the work): at once when it is free, else after waiting
; for the setup that holds it, and saying so in the log. Sets WaitedForSetup to 1 when it
; waited. Where the lock cannot be made at all, the work goes on without it. Leaves the lock
; with `FAIL` and the reason when the holder does not finish within SETUP_LOCK_WAIT_MS.
!macro DefineTakeSetupLock PREFIX LOG FAIL
  Function ${PREFIX}TakeSetupLock
    StrCpy $WaitedForSetup 0
    System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_LOCK}") p .R8'
    ${If} $R8 P= 0
      ${LOG} "the setup lock cannot be made; going on without it"
      Return
    ${EndIf}
    System::Call 'kernel32::WaitForSingleObject(p R8, i 0) i .R9'
    ${If} $R9 = 258
      ; WAIT_TIMEOUT: another setup holds it.
      StrCpy $WaitedForSetup 1
      ${LOG} "another ${PRODUCT} setup is at work: waiting for it to finish"
      System::Call 'kernel32::WaitForSingleObject(p R8, i ${SETUP_LOCK_WAIT_MS}) i .R9'
    ${EndIf}
    ; WAIT_OBJECT_0, or WAIT_ABANDONED: the holder ended without letting go.
    ${If} $R9 = 0
    ${OrIf} $R9 = 128
      StrCpy $SetupLock $R8
      ${If} $WaitedForSetup == 1
        ${LOG} "the other setup has finished"
      ${EndIf}
      Return
    ${EndIf}
    IntOp $R9 ${SETUP_LOCK_WAIT_MS} / 1000
    ${FAIL} "another ${PRODUCT} setup is still at work after $R9 s"
  FunctionEnd
!macroend
!insertmacro DefineTakeSetupLock "" "${Log}" "${FailInstall}"

; ---- The command line. ----

; Sets `RESULT` to 1 when `OPTION` appears on the command line on its own (no value after it).
!macro ReadFlag OPTION RESULT
  StrCpy ${RESULT} 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptionsS} $R0 "${OPTION}" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 == ""
    StrCpy ${RESULT} 1
  ${EndIf}
!macroend

Function .onInit
  StrCpy $LogFile "$TEMP\${LOG_NAME}"
  !insertmacro ReadFlag "/UPDATE" $Update
  !insertmacro ReadFlag "/R" $Relaunch
  ${GetParameters} $R0
  ${Log} "${PRODUCT} ${VERSION} setup started: $R0"
  ; NSIS chose it from the user's display language: 1065 Persian, 1033 English.
  ${Log} "pages and messages in language $LANGUAGE"
  Call CheckWebView2Runtime
FunctionEnd

; The shell needs the WebView2 Runtime; the installer says so when it is missing and downloads
; nothing: the program's own message says the same when it is started without one.
Function CheckWebView2Runtime
  ReadRegStr $R0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $R0 == ""
  ${OrIf} $R0 == "0.0.0.0"
    ReadRegStr $R0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $R0 == ""
  ${OrIf} $R0 == "0.0.0.0"
    ReadRegStr $R0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $R0 != ""
  ${AndIf} $R0 != "0.0.0.0"
    ${Log} "WebView2 Runtime $R0 found"
    Return
  ${EndIf}
  ${Log} "WebView2 Runtime not found: ${PRODUCT} needs it to show the panel; get the \
    Evergreen Runtime from ${WEBVIEW2_DOWNLOAD} (nothing was downloaded)"
  ${ShowMessage} MB_OK|MB_ICONINFORMATION "$(RuntimeMissing)"
FunctionEnd

; ---- Waiting for the running shell. ----

; Waits, at most UPDATE_WAIT_TENTHS tenths of a second, until every installed program file that
; is there can be opened for writing: a running program's image, or a file that another
; process holds without sharing writes, cannot. Ends the install when the wait runs out.
Function WaitUntilReplaceable
  StrCpy $R2 0
  ${Do}
    StrCpy $R3 ""
    ${ForEach} $R4 1 2 + 1
      ${If} $R4 == 1
        StrCpy $R5 "${EXE}"
      ${Else}
        StrCpy $R5 "WebView2Loader.dll"
      ${EndIf}
      ${If} ${FileExists} "$INSTDIR\$R5"
        ClearErrors
        FileOpen $R6 "$INSTDIR\$R5" a
        ${If} ${Errors}
          StrCpy $R3 "$INSTDIR\$R5"
        ${Else}
          FileClose $R6
        ${EndIf}
      ${EndIf}
    ${Next}
    ${If} $R3 == ""
      IntOp $R2 $R2 * 100
      ${Log} "the installed files can be replaced (waited $R2 ms)"
      Return
    ${EndIf}
    ${If} $R2 >= ${UPDATE_WAIT_TENTHS}
      IntOp $R2 $R2 / 10
      ${FailInstall} "$R3 is still in use after $R2 s: the running ${PRODUCT} did not exit, \
        or another program holds the file; the installed version is unchanged"
    ${EndIf}
    Sleep 100
    IntOp $R2 $R2 + 1
  ${Loop}
FunctionEnd

; ---- Replacing the files: staged, then swapped in, and put back on any failure. ----

; Moves the staged `NAME` into the program folder, keeping the installed one as NAME.previous;
; Kept<I> and Placed<I> say which of the two moves happened. (${Errors} tests and clears the
; error flag, so each test follows its own command.)
!macro SwapIn I NAME
  StrCpy $Kept${I} 0
  StrCpy $Placed${I} 0
  ${If} $Failed == ""
  ${AndIf} ${FileExists} "$INSTDIR\${NAME}"
    Delete "$INSTDIR\${NAME}.previous"
    ClearErrors
    Rename "$INSTDIR\${NAME}" "$INSTDIR\${NAME}.previous"
    ${If} ${Errors}
      StrCpy $Failed "cannot put $INSTDIR\${NAME} in place"
    ${Else}
      StrCpy $Kept${I} 1
    ${EndIf}
  ${EndIf}
  ${If} $Failed == ""
    ClearErrors
    Rename "$Staging\${NAME}" "$INSTDIR\${NAME}"
    ${If} ${Errors}
      StrCpy $Failed "cannot put $INSTDIR\${NAME} in place"
    ${Else}
      StrCpy $Placed${I} 1
    ${EndIf}
  ${EndIf}
!macroend

; After a failed swap: takes away the new NAME and puts the kept one back; after a good one:
; deletes the kept one.
!macro SettleSwap I NAME
  ${If} $Failed != ""
    ${If} $Placed${I} == 1
      Delete "$INSTDIR\${NAME}"
    ${EndIf}
    ${If} $Kept${I} == 1
      Rename "$INSTDIR\${NAME}.previous" "$INSTDIR\${NAME}"
    ${EndIf}
  ${ElseIf} $Kept${I} == 1
    Delete "$INSTDIR\${NAME}.previous"
  ${EndIf}
!macroend

Var Kept0
Var Kept1
Var Kept2
Var Kept3
Var Placed0
Var Placed1
Var Placed2
Var Placed3
!macro ForEachPayloadFile MACRO
  !insertmacro ${MACRO} 0 "${EXE}"
  !insertmacro ${MACRO} 1 "WebView2Loader.dll"
  !insertmacro ${MACRO} 2 "LICENSE.txt"
  !insertmacro ${MACRO} 3 "${UNINSTALLER}"
!macroend

; Starts the installed program, for /R.
Function StartInstalled
  ClearErrors
  Exec '"$INSTDIR\${EXE}"'
  ${If} ${Errors}
    ${Log} "could not start $INSTDIR\${EXE}"
  ${Else}
    ${Log} "started $INSTDIR\${EXE}"
  ${EndIf}
FunctionEnd

Section "-Program"
  Call TakeSetupLock
  ; An update handed over twice (the shell may start its installer again before it exits)
  ; finds the other setup's work done: this very version in place. Its files are not replaced
  ; under the program that the other setup started, and the restart is still made: a second
  ; start of the program brings the running one forward.
  ${If} $Update == 1
  ${AndIf} $WaitedForSetup == 1
    ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
    ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R0 == "${VERSION}"
    ${AndIf} $R1 == "$INSTDIR"
    ${AndIf} ${FileExists} "$INSTDIR\${EXE}"
      ${Log} "update: ${PRODUCT} ${VERSION} is already installed in $INSTDIR"
      ${If} $Relaunch == 1
        Call StartInstalled
      ${EndIf}
      Return
    ${EndIf}
  ${EndIf}
  ${If} $Update == 1
    ${Log} "update: waiting for the running ${PRODUCT} to exit"
    Call WaitUntilReplaceable
  ${EndIf}

  StrCpy $Staging "$INSTDIR\${STAGING_NAME}"
  RMDir /r "$Staging"
  ClearErrors
  CreateDirectory "$Staging"
  SetOutPath "$Staging"
  File "/oname=${EXE}" "${PROGRAM}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  File "/oname=LICENSE.txt" "${LOADER_LICENSE}"
  WriteUninstaller "$Staging\${UNINSTALLER}"
  ${If} ${Errors}
    SetOutPath "$TEMP"
    RMDir /r "$Staging"
    ${FailInstall} "cannot write the new files into $INSTDIR"
  ${EndIf}

  StrCpy $Failed ""
  !insertmacro ForEachPayloadFile SwapIn
  !insertmacro ForEachPayloadFile SettleSwap
  SetOutPath "$INSTDIR"
  RMDir /r "$Staging"
  ${If} $Failed != ""
    ${FailInstall} "$Failed; the installed version is unchanged"
  ${EndIf}

  CreateShortCut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $R0

  ${Log} "installed ${PRODUCT} ${VERSION} in $INSTDIR"
  ${If} $Relaunch == 1
    Call StartInstalled
  ${EndIf}
SectionEnd

; ---- The uninstaller: removes what the installer put in place, nothing else. ----

Function un.onInit
  StrCpy $LogFile "$TEMP\${LOG_NAME}"
FunctionEnd

; Ends the removal with `TEXT` as the reason, having changed nothing.
!macro FailUninstall TEXT
  ${UnLog} "removal failed: ${TEXT}"
  StrCpy $FailureReason `${TEXT}`
  ${ShowMessage} MB_OK|MB_ICONSTOP "$(NotRemoved)"
  SetErrorLevel 2
  Abort "${TEXT}"
!macroend
!define FailUninstall "!insertmacro FailUninstall"
!insertmacro DefineTakeSetupLock "un." "${UnLog}" "${FailUninstall}"

!macro RemovePayloadFile NAME
  Delete "$INSTDIR\${NAME}"
!macroend

Section "Uninstall"
  Call un.TakeSetupLock
  ${UnLog} "removing ${PRODUCT} from $INSTDIR"
  !insertmacro RemovePayloadFile "${EXE}"
  !insertmacro RemovePayloadFile "WebView2Loader.dll"
  !insertmacro RemovePayloadFile "LICENSE.txt"
  !insertmacro RemovePayloadFile "${UNINSTALLER}"
  ; Only when empty: files that others put there stay, and so does the folder.
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${UnLog} "removed ${PRODUCT}; kept the panel's data in ${ENGINE_DATA}"
SectionEnd
