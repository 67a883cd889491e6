// The shell tests share one GTK main thread and one shell, created before any test runs and
// destroyed after the last one.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "shell_fixture.hpp"

namespace orv::test {
namespace {

std::unique_ptr<LinuxWindowShell> the_shell;
std::unique_ptr<TestServer> the_server;

}  // namespace

LinuxWindowShell& shell() {
  return *the_shell;
}

MemoryGeometry& geometry() {
  static MemoryGeometry store;
  return store;
}

TestServer& server() {
  return *the_server;
}

}  // namespace orv::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto created = orv::platform::linux_backend::LinuxWindowShell::create(orv::test::geometry());
  if (!created) {
    std::fprintf(stderr, "shell: %s\n", created.error().c_str());
    return 1;
  }
  orv::test::the_shell = std::move(created.value());
  orv::test::the_server = std::make_unique<orv::test::TestServer>();
  const int status = RUN_ALL_TESTS();
  orv::test::the_shell.reset();
  orv::test::the_server.reset();
  return status;
}
