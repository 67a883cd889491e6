#pragma once

// Opens URLs with the user's default handler through the shell (ShellExecuteW). Only http,
// https and mailto URLs reach the shell, whoever calls: ShellExecuteW would as readily start
// a program or open a file.

#include "platform/opener.hpp"

namespace orv::platform::windows_backend {

class ShellOpener final : public Opener {
 public:
  Status open_url(const std::string& url) override;
};

}  // namespace orv::platform::windows_backend
