/*
 * Runs the same checks on the message classes of both generations, without any bus: the type
 * prefix, the copying of texts and the handling of null.
 */
#include <NimbalBridge/nimbal_message4.h>
#include <NimbalBridge/nimbal_message5.h>

#include <gtest/gtest.h>
#include <string>

namespace {

// Left undefined on purpose, so a message type added to the list without its own prefix fails to
// compile.
template <typename Message> struct Generation;
template <> struct Generation<orvane::nimbal::api::SuiteMessage> {
    static constexpr const char* prefix = "nimbal4/";
};
template <> struct Generation<orvane::nimbal::api5::SuiteMessage> {
    static constexpr const char* prefix = "nimbal5/";
};

template <typename Message> class SuiteMessageTest : public ::testing::Test {};
using Messages =
    ::testing::Types<orvane::nimbal::api::SuiteMessage, orvane::nimbal::api5::SuiteMessage>;
TYPED_TEST_SUITE(SuiteMessageTest, Messages);

TYPED_TEST(SuiteMessageTest, PrefixNamesTheGeneration) {
    EXPECT_STREQ(TypeParam::TYPE_PREFIX, Generation<TypeParam>::prefix);
}

TYPED_TEST(SuiteMessageTest, KeepsCopiesOfTypeAndPayload) {
    std::string type = "nimbal/com.orvane.kvn.KVNZELStatus";
    std::string payload = "<Status>a & b</Status>";
    TypeParam message(type.c_str());
    message.SetPayload(payload.c_str());
    // Overwrites the caller's buffers in place at the same length. A message that had kept only
    // the pointers would now read a row of x characters.
    type.assign(type.size(), 'x');
    payload.assign(payload.size(), 'x');
    EXPECT_STREQ(message.GetType(), "nimbal/com.orvane.kvn.KVNZELStatus");
    EXPECT_STREQ(message.GetPayload(), "<Status>a & b</Status>");
}

TYPED_TEST(SuiteMessageTest, NullCountsAsEmptyAndPayloadCanBeReplaced) {
    TypeParam message(nullptr);
    EXPECT_STREQ(message.GetType(), "");
    EXPECT_STREQ(message.GetPayload(), "");
    message.SetPayload("first");
    // Null has to clear the earlier payload, not leave "first" standing.
    message.SetPayload(nullptr);
    EXPECT_STREQ(message.GetPayload(), "");
}

} // namespace
