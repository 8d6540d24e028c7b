#pragma once
// The process-wide state objects the program registers with the shell.
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace orvan::shell {

// Process-wide state objects, registered once before the event loop starts and
// then only looked up. Each object guards its own value.
class StateRegistry {
 public:
  template <class T>
  void add(std::shared_ptr<T> object) {
    objects_[std::type_index(typeid(T))] = std::move(object);
  }
  template <class T>
  T* get() const {
    auto it = objects_.find(std::type_index(typeid(T)));
    return it == objects_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace orvan::shell
