#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace velmo::host {

// Per-application state, one value per type; the first value of a type stays.
// Lives on the main thread.
class ManagedState {
 public:
  // Returns false (and keeps the earlier value) when a value of this type exists already.
  template <class T, class... Args>
  bool manage(Args&&... args) {
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
    if (inserted) {
      it->second = std::make_shared<T>(std::forward<Args>(args)...);
    }
    return inserted;
  }

  // nullptr when no value of this type is managed.
  template <class T>
  T* get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace velmo::host
