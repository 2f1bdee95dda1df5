// Every processor kind's binding; a kind without one does not build. Only
// the runtime's own table sources include this; each kind's header says how
// it is wired.
#pragma once

#include "core/synth/nodes/runtime/bindings/processor_bindings.inc"
