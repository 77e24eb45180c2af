#pragma once

namespace nimbal::bus {

// Where each generation's messages travel: a signal `Message` with the
// arguments (client name, message type, payload), all strings.
struct BusChannel {
    int generation;
    const char* path;
    const char* interface;
};

inline constexpr BusChannel kGeneration4Channel{4, "/com/orvane/nimbal4", "com.orvane.nimbal4.Bus"};
inline constexpr BusChannel kGeneration5Channel{5, "/com/orvane/nimbal5", "com.orvane.nimbal5.Bus"};
inline constexpr const char* kMessageMember = "Message";
inline constexpr const char* kMessageSignature = "sss";

} // namespace nimbal::bus
