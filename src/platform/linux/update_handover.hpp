#pragma once

// The old program's last task after it installed an update: start the new version and stay
// until that one's main loop runs. The old program, not the new one, owns the rollback: a
// new version that cannot even reach `main` (a library missing on this system) cannot watch
// over itself. When the new version ends, or does not confirm within the limit, the previous
// version is put back and started instead, and its version is remembered as rolled back.
//
// The new version runs as a child that outlives this process: when the old program ends, its
// remaining children (the web engine's helper processes among them) pass to the system,
// which reaps them, instead of staying unreaped children of the new version as they would
// across an exec.

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/linux/program_update.hpp"

namespace orv::platform::linux_backend {

// How long a new version may take from its start to its main loop.
inline constexpr std::chrono::seconds UPDATE_START_LIMIT{45};

struct HandoverLimits {
  std::chrono::milliseconds start_limit = UPDATE_START_LIMIT;
  std::chrono::milliseconds poll_interval{100};
};

enum class Handover {
  Started,     // the new version confirmed its start
  RolledBack,  // the previous version is back in place and was started
  Failed,      // nothing could be started; the error went to standard error
};

// Call once every facility of this run has closed and the single-instance claim is given up.
// `version` is the version that was installed; `config_folder` where a rollback is
// remembered. Reaps this process's ended children on the way.
Handover hand_over_to_update(const ProgramImage& program, const std::string& version,
                             const std::filesystem::path& config_folder,
                             HandoverLimits limits = {});

// Starts `program` as a child of this process; its pid, or the error text.
Result<pid_t> spawn_program(const ProgramImage& program);

}  // namespace orv::platform::linux_backend
