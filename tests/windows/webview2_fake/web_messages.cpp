#include "web_messages.hpp"

#include <cwctype>
#include <sstream>

#include "ui_thread.hpp"

namespace velmo::test_runtime {
namespace {

constexpr const char* kFrame = "ICoreWebView2Frame";

std::wstring lower(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) {
    c = static_cast<wchar_t>(std::towlower(c));
  }
  return out;
}

// The sources of a CSP directive, or nullopt when the policy has no such directive.
std::optional<std::vector<std::wstring>> directive(std::wstring_view policy,
                                                   std::wstring_view name) {
  std::wstringstream directives{std::wstring(policy)};
  std::wstring one;
  while (std::getline(directives, one, L';')) {
    std::wstringstream words{one};
    std::wstring first;
    if (!(words >> first) || lower(first) != name) {
      continue;
    }
    std::vector<std::wstring> sources;
    for (std::wstring word; words >> word;) {
      sources.push_back(lower(word));
    }
    return sources;
  }
  return std::nullopt;
}

std::wstring scheme_of(std::wstring_view uri) {
  const std::size_t colon = uri.find(L':');
  return colon == std::wstring_view::npos ? std::wstring() : lower(uri.substr(0, colon));
}

// scheme://host[:port] of a hierarchical address.
std::wstring origin_of(std::wstring_view uri) {
  const std::size_t start = uri.find(L"://");
  if (start == std::wstring_view::npos) {
    return {};
  }
  const std::size_t end = uri.find_first_of(L"/?#", start + 3);
  return lower(uri.substr(0, end));
}

}  // namespace

HRESULT STDMETHODCALLTYPE Frame::get_Name(LPWSTR* name) {
  record(kFrame, "get_Name");
  return co_task_copy(L"", name);
}

HRESULT STDMETHODCALLTYPE Frame::IsDestroyed(BOOL* destroyed) {
  record(kFrame, "IsDestroyed");
  if (!destroyed) {
    return E_POINTER;
  }
  *destroyed = destroyed_ ? TRUE : FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Frame::get_FrameId(UINT32* id) {
  record("ICoreWebView2Frame5", "get_FrameId");
  if (!id) {
    return E_POINTER;
  }
  *id = id_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Frame::PostWebMessageAsJson(LPCWSTR json) {
  record("ICoreWebView2Frame2", "PostWebMessageAsJson",
         Json{{"frame", id_}, {"length", json ? std::wcslen(json) : 0}});
  if (destroyed_) {
    // Nothing in the docs delivers a message to a frame that is gone: it is dropped.
    ++document_.discarded;
    return S_OK;
  }
  return post_web_message(
      document_, json,
      ComPtr<IUnknown>::retain(static_cast<IUnknown*>(static_cast<ICoreWebView2Frame*>(this))));
}

HRESULT STDMETHODCALLTYPE Frame::PostWebMessageAsString(LPCWSTR text) {
  record("ICoreWebView2Frame2", "PostWebMessageAsString", Json{{"frame", id_}});
  if (!text) {
    return E_INVALIDARG;
  }
  const std::wstring json = wide_text(Json(utf8(text)).dump());
  return PostWebMessageAsJson(json.c_str());
}

void Frame::destroy() {
  if (destroyed_) {
    return;
  }
  destroyed_ = true;
  for (auto& handler : events_.handlers<ICoreWebView2FrameDestroyedEventHandler>("Destroyed")) {
    handler->Invoke(this, nullptr);
  }
}

HRESULT STDMETHODCALLTYPE FrameCreatedArgs::get_Frame(ICoreWebView2Frame** frame) {
  if (!frame) {
    return E_POINTER;
  }
  *frame = frame_.get();
  (*frame)->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WebMessageArgs::get_Source(LPWSTR* source) {
  record("ICoreWebView2WebMessageReceivedEventArgs", "get_Source");
  return co_task_copy(source_, source);
}

HRESULT STDMETHODCALLTYPE WebMessageArgs::get_WebMessageAsJson(LPWSTR* json) {
  record("ICoreWebView2WebMessageReceivedEventArgs", "get_WebMessageAsJson");
  return co_task_copy(json_, json);
}

HRESULT STDMETHODCALLTYPE WebMessageArgs::TryGetWebMessageAsString(LPWSTR* text) {
  record("ICoreWebView2WebMessageReceivedEventArgs", "TryGetWebMessageAsString");
  if (!text) {
    return E_POINTER;
  }
  // "If the message posted ... is a string type, this method returns the value of that string";
  // for any other type it fails (the .NET wrapper throws ArgumentException), with no string.
  if (!is_string_) {
    *text = nullptr;
    return E_INVALIDARG;
  }
  return co_task_copy(text_, text);
}

HRESULT post_web_message(Document& document, LPCWSTR json, ComPtr<IUnknown> keep_alive) {
  if (!json) {
    return E_INVALIDARG;
  }
  // "IsWebMessageEnabled ... If set to false ... PostWebMessageAsJson ... fails with
  // E_ACCESSDENIED".
  if (!document.web_messages) {
    return E_ACCESSDENIED;
  }
  std::string text = utf8(json);
  if (Json::parse(text, nullptr, false).is_discarded()) {
    return E_INVALIDARG;
  }
  // "The message is delivered asynchronously. If a navigation occurs before the message is
  // posted to the page, the message is discarded."
  UiThread::instance().post([document = &document, generation = document.generation,
                             text = std::move(text), keep_alive = std::move(keep_alive)] {
    if (document->generation != generation) {
      ++document->discarded;
      return;
    }
    document->received.push_back(text);
  });
  return S_OK;
}

bool csp_allows_fetch(const Document& document, std::wstring_view uri) {
  if (document.csp.empty()) {
    return true;
  }
  auto sources = directive(document.csp, L"connect-src");
  if (!sources) {
    sources = directive(document.csp, L"default-src");
  }
  if (!sources) {
    return true;
  }
  const std::wstring scheme = scheme_of(uri);
  const std::wstring origin = origin_of(uri);
  const bool network =
      scheme == L"http" || scheme == L"https" || scheme == L"ws" || scheme == L"wss";
  for (const std::wstring& source : *sources) {
    // CSP3 "Does url match expression": * matches network schemes (and the document's own);
    // 'self' the document's origin; a scheme-source its scheme; a host-source its origin.
    if ((source == L"*" && (network || scheme == scheme_of(document.uri))) ||
        (source == L"'self'" && !origin.empty() && origin == origin_of(document.uri)) ||
        source == scheme + L":" || (!origin.empty() && source == origin)) {
      return true;
    }
  }
  return false;
}

}  // namespace velmo::test_runtime
