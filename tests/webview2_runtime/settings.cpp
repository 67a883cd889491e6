#include "settings.hpp"

#include "runtime.hpp"

namespace orv::test_runtime {

void Settings::set(const std::string& name, bool value) {
  values_[name] = value;
  Runtime::instance().emit("setting", {{"view", view_}, {"name", name}, {"value", value}});
}

}  // namespace orv::test_runtime
