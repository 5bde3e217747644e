/*
 * Turns the model's asynchronous load and revoke into blocking steps that report whether they
 * finished within 30 seconds.
 */
#include "tests/app/protection/PrivacyExtrasFixture.h"

#include "tests/support/gui/QmlHarness.h"

namespace kestrane::ui::privacytest {

using namespace std::chrono_literals;

bool PrivacyWorld::load(std::stop_token stop) {
    bool done = false;
    model->load(std::move(stop), [&done] { done = true; });
    return testing::QmlHarness::waitFor([&done] { return done; }, 30s);
}

bool PrivacyWorld::revoke() {
    model->confirmedRevoke().run();
    // Without this check, a revoke that did not start would pass the wait at once.
    if (!host->isActing()) return false;
    return testing::QmlHarness::waitFor([this] { return !host->isBusy(); }, 30s);
}

} // namespace kestrane::ui::privacytest
