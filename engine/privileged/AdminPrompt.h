#pragma once

#include <string>

namespace kestrane {

// The sentence a confirmation shows about how administrator rights will be obtained.
class AdminPrompt {
public:
    // One step, one prompt for a step, or one prompt for several locked tasks together.
    enum class Count { one, once, several };

    // With the helper (`viaHelper`) the count does not matter: no password is asked.
    static std::string note(Count count, bool viaHelper);
};

} // namespace kestrane
