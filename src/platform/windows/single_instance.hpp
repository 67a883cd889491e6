#pragma once

// One instance per user over a named mutex and a named pipe. Holding the mutex makes a start
// the running instance; Windows abandons it when that process ends in any way, so a later
// start takes over from a killed instance. The instance listens on a pipe that only this user
// may open, and only from this machine; later starts send their command line through it (the
// same framed message as on Linux) and end once the instance has acknowledged it.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "support/result.hpp"
#include "platform/single_instance.hpp"

namespace orv::platform::windows_backend {

struct InstanceNames {
  std::wstring mutex;  // Local\<app id>-<user SID>
  std::wstring pipe;   // \\.\pipe\<app id>-<user SID>
};

// The names for `app_id` and the current user: pipe names are seen by every session and user
// of the machine, so the user's SID is part of them.
Result<InstanceNames> instance_names(std::wstring_view app_id);

// This start was handed to the instance that runs, which acknowledged it.
struct HandedOver {};

using InstanceClaim = std::variant<std::unique_ptr<SingleInstance>, HandedOver>;

// Becomes the running instance, or hands `start` to the one that runs. Waits at most
// `patience` for a running instance to answer; fails when none does, rather than running a
// second instance beside it.
Result<InstanceClaim> claim_single_instance(
    const InstanceNames& names, const SecondStart& start,
    std::chrono::milliseconds patience = std::chrono::seconds(10));

}  // namespace orv::platform::windows_backend
