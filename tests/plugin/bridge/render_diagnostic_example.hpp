// The render-diagnostic stream's example answer written out in full: one
// retained event, a stopped render of the sound "owner 2, number 4", whose
// node 12 failed its prefilter after 96 of 256 frames.
#pragma once

#include <string_view>

namespace veltrane::test {

inline constexpr std::string_view kRenderDiagnosticExampleAnswer =
    R"({"version":5,"render_diagnostics":{"status":{"version":1,"kind":"session_status",)"
    R"("latest_admitted":{"version":1,"kind":"session_revision","owner":2,"number":4},)"
    R"("installed":{"version":1,"kind":"session_revision","owner":2,"number":4},)"
    R"("last_rendered":{"version":1,"kind":"session_revision","owner":2,"number":4}},)"
    R"("health":{"ordinal":3,"active":true,"dropped":0,"exhausted":false},)"
    R"("events":[{"ordinal":3,"scope":{"version":1,"kind":"session_revision","owner":2,)"
    R"("number":4},"requested":256,"completed":96,"committed_commands":0,)"
    R"("fault":{"offset":96,"track":0,"generation":1,"tail_slot":null,"voice":5,"node":12,)"
    R"("lane":2,"cause":{"phase":{"prefilter":{"interval":7,"work":[1,2,3,4,5,6,7,8,9,10,)"
    R"(1099511627776,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32]}}}},)"
    R"("work":{"values":[96,1,2,3,4,5,6,7,8,9,10,1099511627776,12,13,14,15,16,17,18,19,20,)"
    R"(21,22,23,24,25,26,27,28,29,30,31,32],"overflowed":false}},)"
    R"(null,null,null,null,null,null,null],"retained":1,"evicted":0,)"
    R"("output_scope":{"connected":true,"dropped":0,"frame":null}}})";

}  // namespace veltrane::test
