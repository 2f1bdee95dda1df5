// Interface identifiers of the VST3 interfaces, in the native layout.
#pragma once

#include "platform/vst3/types.hpp"

namespace veltrane::vst3::iid {

// Gives the 128-bit identifiers that queryInterface and createInstance compare to pick an
// interface. They are constants built at compile time from four 32-bit words, and tuid_from_words
// settles the byte order. A single changed digit makes host and plug-in fail to find each other's
// interface, with no compile error. The constants share their names with the interface classes, so
// write iid:: in front to keep the two apart.
inline constexpr Tuid FUnknown = tuid_from_words(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline constexpr Tuid IPluginBase = tuid_from_words(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline constexpr Tuid IPluginFactory =
    tuid_from_words(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
// The factory classes inherit from one another but keep separate identifiers. An object
// implementing IPluginFactory3 has to answer to all three, and to FUnknown.
inline constexpr Tuid IPluginFactory2 =
    tuid_from_words(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Tuid IPluginFactory3 =
    tuid_from_words(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Tuid IComponent = tuid_from_words(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Tuid IAudioProcessor =
    tuid_from_words(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Tuid IProcessContextRequirements =
    tuid_from_words(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline constexpr Tuid IEditController =
    tuid_from_words(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
// Belongs to a class that doesn't derive from IEditController, so queryInterface must return the
// pointer converted to this base, not the controller's address.
inline constexpr Tuid IEditController2 =
    tuid_from_words(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
inline constexpr Tuid IComponentHandler =
    tuid_from_words(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Tuid IComponentHandler2 =
    tuid_from_words(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
inline constexpr Tuid IMidiMapping =
    tuid_from_words(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
inline constexpr Tuid IUnitInfo = tuid_from_words(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline constexpr Tuid INoteExpressionController =
    tuid_from_words(0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3);
inline constexpr Tuid IKeyswitchController =
    tuid_from_words(0x1F2F76D3, 0xBFFB4B96, 0xB99527A5, 0x5EBCCEF4);
inline constexpr Tuid IConnectionPoint =
    tuid_from_words(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
// Passed twice to IHostApplication::createInstance, as class and as interface, to obtain a new
// message.
inline constexpr Tuid IMessage = tuid_from_words(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
inline constexpr Tuid IAttributeList =
    tuid_from_words(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
inline constexpr Tuid IHostApplication =
    tuid_from_words(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
inline constexpr Tuid IBStream = tuid_from_words(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Tuid ISizeableStream =
    tuid_from_words(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);
inline constexpr Tuid IEventList = tuid_from_words(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
inline constexpr Tuid IParameterChanges =
    tuid_from_words(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr Tuid IParamValueQueue =
    tuid_from_words(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline constexpr Tuid IPlugView = tuid_from_words(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
inline constexpr Tuid IPlugFrame = tuid_from_words(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
inline constexpr Tuid IPlugViewContentScaleSupport =
    tuid_from_words(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
// On Linux the host owns the event loop and offers it under this identifier; the plug-in registers
// objects answering to the two handler identifiers below.
inline constexpr Tuid IRunLoop = tuid_from_words(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
inline constexpr Tuid IEventHandler =
    tuid_from_words(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
inline constexpr Tuid ITimerHandler =
    tuid_from_words(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

}  // namespace veltrane::vst3::iid
