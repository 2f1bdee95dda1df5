// The payload rules of the controller's bridge end: which class a request
// payload has and what its answer must be.
#pragma once

#include <memory>

#include "app/plugin/bridge/transport/endpoint.hpp"

namespace veltrane::plugin::bridge {

std::shared_ptr<const BridgeClientCodec> editor_client_codec();

}  // namespace veltrane::plugin::bridge
