// The short commit of the repository a release is frozen from.
#include "releases.hpp"

#include "text_rules.hpp"

#include "nodrix/bind.hpp"
#include "nodrix/fallback.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/proc.hpp"

namespace releases {

using nodrix::bound;

namespace {

constexpr double GIT_TIMEOUT_SECONDS = 3.0;

}  // namespace

py::object read_git_commit(py::handle m, py::handle cwd) {
    // A missing program, directory or repository, a time-out or a failing
    // workspace lookup only leave the commit out of the release.
    return nodrix::or_fallback(
        [&]() -> py::object {
            py::object directory =
                cwd.is_none() ? bound(m, "workspace_root")() : py::reinterpret_borrow<py::object>(cwd);
            py::object done =
                nodrix::run_captured_in(directory, {"git", "rev-parse", "--short", "HEAD"}, GIT_TIMEOUT_SECONDS);
            if (!nodrix::exited_ok(done)) return py::none();
            std::string commit(trim_white(nodrix::utf8(done.attr("stdout"))));
            if (commit.empty()) return py::none();
            return py::str(commit);
        },
        py::none(), nodrix::Absorb::host_and_cast_errors);
}

void register_git(py::module_ &m) {
    nodrix::def_on_module(m, "_read_git_commit", &read_git_commit, py::arg("cwd") = py::none(),
                          "The short commit id of the git repository holding `cwd` (the workspace root when "
                          "None), from `git rev-parse --short HEAD` with a 3 second time-out; None when "
                          "there is none or git cannot tell.");
}

}  // namespace releases
