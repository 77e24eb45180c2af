#pragma once

// Every utility logs its failures through the process log under this component.
namespace nimbal::util {
constexpr const char* kLogComponent = "Native-Utils";
} // namespace nimbal::util
