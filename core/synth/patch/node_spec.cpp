/*
 * Sets one parameter on a node taken by value, then hands it back.
 */
#include "core/synth/patch/node_spec.hpp"

namespace veltrane::synth {

NodeSpec node_spec_with_parameter(NodeSpec node, ParameterId key, float value) {
  parameter_values_set(node.parameters, key, ParameterValue::binary32(value));
  return node;
}

}  // namespace veltrane::synth
