#pragma once

#include <functional>
#include <optional>
#include <string>

namespace nimbal::test {

// Runs `work` in a forked child and returns what it answered; nothing when
// the child could not be run or did not finish. A test run as root runs the
// child as nobody, so that folder modes stop it as they would stop a user.
std::optional<std::string> answerOfChild(const std::function<std::string()>& work);

} // namespace nimbal::test
