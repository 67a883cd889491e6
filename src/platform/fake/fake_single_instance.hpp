#pragma once

#include <functional>

#include "platform/single_instance.hpp"

namespace orv::platform::fake {

class FakeSingleInstance final : public SingleInstance {
 public:
  void set_second_start_handler(std::function<void(SecondStart)> h) override {
    handler = std::move(h);
  }
  void release() override { ++releases; }

  // A later start of the program, as the facility's own thread would hand it over.
  void second_start(std::vector<std::string> args, std::string cwd = "/") {
    if (handler) handler(SecondStart{std::move(args), std::move(cwd)});
  }

  std::function<void(SecondStart)> handler;
  int releases = 0;
};

}  // namespace orv::platform::fake
