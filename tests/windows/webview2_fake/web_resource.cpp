#include "web_resource.hpp"

#include <cwctype>

#include "base64.hpp"
#include "memory_stream.hpp"

namespace velmo::test_runtime {
namespace {

// Response bodies larger than this are cut in the control reply.
constexpr std::size_t kMaxReportedBody = 64u << 20;

bool same_name(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) {
      return false;
    }
  }
  return true;
}

const std::wstring* find_header(const HeaderList& headers, LPCWSTR name) {
  if (!name) {
    return nullptr;
  }
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) {
      return &value;
    }
  }
  return nullptr;
}

HeaderList headers_named(const HeaderList& headers, LPCWSTR name) {
  HeaderList named;
  for (const auto& header : headers) {
    if (name && same_name(header.first, name)) {
      named.push_back(header);
    }
  }
  return named;
}

HRESULT give_iterator(HeaderList headers, ICoreWebView2HttpHeadersCollectionIterator** out) {
  if (!out) {
    return E_POINTER;
  }
  *out = new HeaderIterator(std::move(headers));
  return S_OK;
}

HRESULT give_header(const HeaderList& headers, LPCWSTR name, LPWSTR* value) {
  if (!value) {
    return E_POINTER;
  }
  *value = nullptr;
  const std::wstring* found = find_header(headers, name);
  if (!found) {
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  return co_task_copy(*found, value);
}

template <typename T>
HRESULT give(const ComPtr<T>& object, T** out) {
  if (!out) {
    return E_POINTER;
  }
  *out = object.get();
  if (*out) {
    (*out)->AddRef();
  }
  return S_OK;
}

}  // namespace

HRESULT STDMETHODCALLTYPE HeaderIterator::GetCurrentHeader(LPWSTR* name, LPWSTR* value) {
  record("ICoreWebView2HttpHeadersCollectionIterator", "GetCurrentHeader");
  if (!name || !value) {
    return E_POINTER;
  }
  *name = nullptr;
  *value = nullptr;
  if (at_ >= headers_.size()) {
    return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
  }
  if (HRESULT copied = co_task_copy(headers_[at_].first, name); FAILED(copied)) {
    return copied;
  }
  return co_task_copy(headers_[at_].second, value);
}

HRESULT STDMETHODCALLTYPE HeaderIterator::get_HasCurrentHeader(BOOL* has) {
  record("ICoreWebView2HttpHeadersCollectionIterator", "get_HasCurrentHeader");
  if (!has) {
    return E_POINTER;
  }
  *has = at_ < headers_.size();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE HeaderIterator::MoveNext(BOOL* has_next) {
  record("ICoreWebView2HttpHeadersCollectionIterator", "MoveNext");
  if (!has_next) {
    return E_POINTER;
  }
  if (at_ < headers_.size()) {
    ++at_;
  }
  *has_next = at_ < headers_.size();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE RequestHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  record("ICoreWebView2HttpRequestHeaders", "GetHeader", Json{{"name", utf8_or_empty(name)}});
  return give_header(headers_, name, value);
}

HRESULT STDMETHODCALLTYPE
RequestHeaders::GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** out) {
  record("ICoreWebView2HttpRequestHeaders", "GetHeaders", Json{{"name", utf8_or_empty(name)}});
  return give_iterator(headers_named(headers_, name), out);
}

HRESULT STDMETHODCALLTYPE RequestHeaders::Contains(LPCWSTR name, BOOL* contains) {
  record("ICoreWebView2HttpRequestHeaders", "Contains", Json{{"name", utf8_or_empty(name)}});
  if (!contains) {
    return E_POINTER;
  }
  *contains = find_header(headers_, name) != nullptr;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE RequestHeaders::SetHeader(LPCWSTR name, LPCWSTR value) {
  record("ICoreWebView2HttpRequestHeaders", "SetHeader",
         Json{{"name", utf8_or_empty(name)}, {"value", utf8_or_empty(value)}});
  if (!name || !value) {
    return E_INVALIDARG;
  }
  std::erase_if(headers_, [&](const auto& header) { return same_name(header.first, name); });
  headers_.emplace_back(name, value);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE RequestHeaders::RemoveHeader(LPCWSTR name) {
  record("ICoreWebView2HttpRequestHeaders", "RemoveHeader", Json{{"name", utf8_or_empty(name)}});
  if (!name) {
    return E_INVALIDARG;
  }
  std::erase_if(headers_, [&](const auto& header) { return same_name(header.first, name); });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
RequestHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) {
  record("ICoreWebView2HttpRequestHeaders", "GetIterator");
  return give_iterator(headers_, out);
}

HRESULT STDMETHODCALLTYPE ResponseHeaders::AppendHeader(LPCWSTR name, LPCWSTR value) {
  record("ICoreWebView2HttpResponseHeaders", "AppendHeader",
         Json{{"name", utf8_or_empty(name)}, {"value", utf8_or_empty(value)}});
  if (!name || !value) {
    return E_INVALIDARG;
  }
  headers_.emplace_back(name, value);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ResponseHeaders::Contains(LPCWSTR name, BOOL* contains) {
  record("ICoreWebView2HttpResponseHeaders", "Contains", Json{{"name", utf8_or_empty(name)}});
  if (!contains) {
    return E_POINTER;
  }
  *contains = find_header(headers_, name) != nullptr;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ResponseHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  record("ICoreWebView2HttpResponseHeaders", "GetHeader", Json{{"name", utf8_or_empty(name)}});
  return give_header(headers_, name, value);
}

HRESULT STDMETHODCALLTYPE
ResponseHeaders::GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** out) {
  record("ICoreWebView2HttpResponseHeaders", "GetHeaders", Json{{"name", utf8_or_empty(name)}});
  return give_iterator(headers_named(headers_, name), out);
}

HRESULT STDMETHODCALLTYPE
ResponseHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) {
  record("ICoreWebView2HttpResponseHeaders", "GetIterator");
  return give_iterator(headers_, out);
}

HeaderList parse_header_text(std::wstring_view text) {
  HeaderList headers;
  while (!text.empty()) {
    std::size_t end = text.find(L"\r\n");
    std::wstring_view line = text.substr(0, end);
    text = end == std::wstring_view::npos ? std::wstring_view() : text.substr(end + 2);
    std::size_t colon = line.find(L':');
    if (colon == std::wstring_view::npos || colon == 0) {
      continue;
    }
    std::wstring_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == L' ' || value.front() == L'\t')) {
      value.remove_prefix(1);
    }
    headers.emplace_back(std::wstring(line.substr(0, colon)), std::wstring(value));
  }
  return headers;
}

WebResourceRequest::WebResourceRequest(std::wstring uri, std::wstring method,
                                       ComPtr<IStream> content, HeaderList headers)
    : uri_(std::move(uri)),
      method_(std::move(method)),
      content_(std::move(content)),
      headers_(make_object<RequestHeaders>(std::move(headers))) {}

HRESULT STDMETHODCALLTYPE WebResourceRequest::get_Uri(LPWSTR* uri) {
  record("ICoreWebView2WebResourceRequest", "get_Uri");
  return co_task_copy(uri_, uri);
}

HRESULT STDMETHODCALLTYPE WebResourceRequest::put_Uri(LPCWSTR uri) {
  record("ICoreWebView2WebResourceRequest", "put_Uri", Json{{"uri", utf8_or_empty(uri)}});
  if (!uri) {
    return E_INVALIDARG;
  }
  uri_ = uri;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WebResourceRequest::get_Method(LPWSTR* method) {
  record("ICoreWebView2WebResourceRequest", "get_Method");
  return co_task_copy(method_, method);
}

HRESULT STDMETHODCALLTYPE WebResourceRequest::put_Method(LPCWSTR method) {
  record("ICoreWebView2WebResourceRequest", "put_Method", Json{{"method", utf8_or_empty(method)}});
  if (!method) {
    return E_INVALIDARG;
  }
  method_ = method;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WebResourceRequest::get_Content(IStream** content) {
  record("ICoreWebView2WebResourceRequest", "get_Content");
  return give(content_, content);
}

HRESULT STDMETHODCALLTYPE WebResourceRequest::put_Content(IStream* content) {
  record("ICoreWebView2WebResourceRequest", "put_Content");
  content_ = ComPtr<IStream>::retain(content);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
WebResourceRequest::get_Headers(ICoreWebView2HttpRequestHeaders** headers) {
  record("ICoreWebView2WebResourceRequest", "get_Headers");
  if (!headers) {
    return E_POINTER;
  }
  *headers = headers_.get();
  headers_->AddRef();
  return S_OK;
}

WebResourceResponse::WebResourceResponse(ComPtr<IStream> content, int status, std::wstring reason,
                                         HeaderList headers)
    : content_(std::move(content)),
      status_(status),
      reason_(std::move(reason)),
      headers_(make_object<ResponseHeaders>(std::move(headers))) {}

HRESULT STDMETHODCALLTYPE WebResourceResponse::get_Content(IStream** content) {
  record("ICoreWebView2WebResourceResponse", "get_Content");
  return give(content_, content);
}

HRESULT STDMETHODCALLTYPE WebResourceResponse::put_Content(IStream* content) {
  record("ICoreWebView2WebResourceResponse", "put_Content");
  content_ = ComPtr<IStream>::retain(content);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
WebResourceResponse::get_Headers(ICoreWebView2HttpResponseHeaders** headers) {
  record("ICoreWebView2WebResourceResponse", "get_Headers");
  if (!headers) {
    return E_POINTER;
  }
  *headers = headers_.get();
  headers_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WebResourceResponse::get_StatusCode(int* status) {
  record("ICoreWebView2WebResourceResponse", "get_StatusCode");
  if (!status) {
    return E_POINTER;
  }
  *status = status_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WebResourceResponse::put_StatusCode(int status) {
  record("ICoreWebView2WebResourceResponse", "put_StatusCode", Json{{"status", status}});
  status_ = status;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WebResourceResponse::get_ReasonPhrase(LPWSTR* reason) {
  record("ICoreWebView2WebResourceResponse", "get_ReasonPhrase");
  return co_task_copy(reason_, reason);
}

HRESULT STDMETHODCALLTYPE WebResourceResponse::put_ReasonPhrase(LPCWSTR reason) {
  record("ICoreWebView2WebResourceResponse", "put_ReasonPhrase",
         Json{{"reason", utf8_or_empty(reason)}});
  reason_ = reason ? reason : L"";
  return S_OK;
}

WebResourceRequestedArgs::WebResourceRequestedArgs(
    ComPtr<ICoreWebView2WebResourceRequest> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind)
    : request_(std::move(request)), context_(context), kind_(kind) {}

HRESULT STDMETHODCALLTYPE
WebResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
  record("ICoreWebView2WebResourceRequestedEventArgs", "get_Request");
  return give(request_, request);
}

HRESULT STDMETHODCALLTYPE
WebResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** response) {
  record("ICoreWebView2WebResourceRequestedEventArgs", "get_Response");
  return give(response_, response);
}

HRESULT STDMETHODCALLTYPE
WebResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
  record("ICoreWebView2WebResourceRequestedEventArgs", "put_Response",
         Json{{"response", response != nullptr}});
  if (completion_->settled()) {
    // The engine has sent its answer already.
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  response_ = ComPtr<ICoreWebView2WebResourceResponse>::retain(response);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WebResourceRequestedArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  return give_deferral("ICoreWebView2WebResourceRequestedEventArgs", completion_, deferral);
}

HRESULT STDMETHODCALLTYPE
WebResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  record("ICoreWebView2WebResourceRequestedEventArgs", "get_ResourceContext");
  if (!context) {
    return E_POINTER;
  }
  *context = context_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WebResourceRequestedArgs::get_RequestedSourceKind(
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* kind) {
  record("ICoreWebView2WebResourceRequestedEventArgs2", "get_RequestedSourceKind");
  if (!kind) {
    return E_POINTER;
  }
  *kind = kind_;
  return S_OK;
}

Json response_json(ICoreWebView2WebResourceResponse* response) {
  if (!response) {
    return nullptr;
  }
  RecordingPause pause;
  Json out = Json::object();
  int status = 0;
  out["status"] = SUCCEEDED(response->get_StatusCode(&status)) ? Json(status) : Json(nullptr);
  LPWSTR reason = nullptr;
  if (SUCCEEDED(response->get_ReasonPhrase(&reason))) {
    out["reason"] = utf8_or_empty(reason);
  }
  CoTaskMemFree(reason);
  Json headers = Json::object();
  ComPtr<ICoreWebView2HttpResponseHeaders> header_list;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (SUCCEEDED(response->get_Headers(header_list.put())) && header_list &&
      SUCCEEDED(header_list->GetIterator(iterator.put())) && iterator) {
    BOOL has = FALSE;
    for (int guard = 0; guard < 10000 && SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has;
         ++guard) {
      LPWSTR name = nullptr;
      LPWSTR value = nullptr;
      if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value))) {
        std::string key = utf8_or_empty(name);
        std::string text = utf8_or_empty(value);
        // Repeated names are joined as one field, as HTTP allows.
        headers[key] = headers.contains(key) ? headers[key].get<std::string>() + ", " + text : text;
      }
      CoTaskMemFree(name);
      CoTaskMemFree(value);
      BOOL next = FALSE;
      if (FAILED(iterator->MoveNext(&next))) {
        break;
      }
    }
  }
  out["headers"] = std::move(headers);
  ComPtr<IStream> content;
  if (SUCCEEDED(response->get_Content(content.put())) && content) {
    std::string body = read_all(content.get(), kMaxReportedBody);
    out["body_base64"] = base64_encode(body);
    out["body"] = std::move(body);
  } else {
    out["body"] = nullptr;
    out["body_base64"] = nullptr;
  }
  return out;
}

}  // namespace velmo::test_runtime
