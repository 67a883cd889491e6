#pragma once

// One instance per user over a Unix stream socket in a folder only the user can enter. An
// advisory lock on a file beside the socket decides which start is the running instance; the
// kernel drops the lock when that process ends in any way, so a socket left behind by a
// killed instance is simply replaced. Later starts connect, send their command line and end
// once the instance has acknowledged it.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>
#include <variant>

#include "support/result.hpp"
#include "platform/single_instance.hpp"

namespace orv::platform::linux_backend {

// $XDG_RUNTIME_DIR/<app_id>, or <temporary folder>/<app_id>-<uid> without a usable runtime
// folder; created with mode 0700 and used only while it is a real folder of this user that
// nobody else may enter.
Result<std::filesystem::path> instance_folder(std::string_view app_id);

// This start was handed to the instance that runs, which acknowledged it.
struct HandedOver {};

using InstanceClaim = std::variant<std::unique_ptr<SingleInstance>, HandedOver>;

// Becomes the running instance, or hands `start` to the one that runs. Waits at most
// `patience` for a running instance to answer; fails when none does, rather than running a
// second instance beside it.
Result<InstanceClaim> claim_single_instance(
    const std::filesystem::path& folder, const SecondStart& start,
    std::chrono::milliseconds patience = std::chrono::seconds(10));

}  // namespace orv::platform::linux_backend
