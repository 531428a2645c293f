#pragma once

// ICoreWebView2Settings ... Settings9: every property kept as the program sets it; one not set
// reads as the engine's default.

#include "com_object.hpp"
#include "generated_stubs.hpp"

namespace velmo::test_runtime {

class Settings final : public ComObject<ICoreWebView2Settings9_stubs, IID_ICoreWebView2Settings,
                                        IID_ICoreWebView2Settings2, IID_ICoreWebView2Settings3,
                                        IID_ICoreWebView2Settings4, IID_ICoreWebView2Settings5,
                                        IID_ICoreWebView2Settings6, IID_ICoreWebView2Settings7,
                                        IID_ICoreWebView2Settings8, IID_ICoreWebView2Settings9> {
 public:
  Settings();
  const Json& values() const { return properties_.values(); }
  // The value in effect: the program's, or the engine's default.
  Json value(const std::string& name) const { return properties_.value(name); }

 protected:
  PropertyTable& properties() override { return properties_; }

 private:
  PropertyTable properties_;
};

}  // namespace velmo::test_runtime
