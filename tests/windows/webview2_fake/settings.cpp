/*
 * Fills the settings object's property table with the values a property reads as until the program
 * sets it; lookups and later writes go through PropertyTable.
 */
#include "settings.hpp"

namespace velmo::test_runtime {

// Keys must match the names given to PropertyTable exactly, since a name in neither table reads as
// JSON null. Setting IsPasswordAutosaveEnabled to true leaves the false here untouched and only
// hides it.
Settings::Settings()
    : properties_(Json{
          {"IsScriptEnabled", true},
          {"IsWebMessageEnabled", true},
          {"AreDefaultScriptDialogsEnabled", true},
          {"IsStatusBarEnabled", true},
          {"AreDevToolsEnabled", true},
          {"AreDefaultContextMenusEnabled", true},
          {"AreHostObjectsAllowed", true},
          {"IsZoomControlEnabled", true},
          {"IsBuiltInErrorPageEnabled", true},
          {"UserAgent",
           "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
           "Chrome/140.0.0.0 Safari/537.36 Edg/140.0.3719.77"},
          {"AreBrowserAcceleratorKeysEnabled", true},
          {"IsPasswordAutosaveEnabled", false},
          {"IsGeneralAutofillEnabled", true},
          {"IsPinchZoomEnabled", true},
          {"IsSwipeNavigationEnabled", true},
          {"HiddenPdfToolbarItems", 0},
          {"IsReputationCheckingRequired", true},
          {"IsNonClientRegionSupportEnabled", false},
      }) {}

}  // namespace velmo::test_runtime
