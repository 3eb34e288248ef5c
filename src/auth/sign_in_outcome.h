// What a sign-in, or a registration, found out about its name and password:
// how the slow-down of guessing settles the try (auth/sign_in_throttle.h).
#pragma once

namespace auralcrate::auth {

enum class SignInOutcome {
    // The password was right (or a registration made its new account).
    Succeeded,
    // The account exists and the password was wrong, or its name was asked
    // for again by a registration.
    WrongPassword,
    // No account has the name.
    UnknownName,
    // Nothing was learnt of the password: the server failed on its side (a
    // read, the session's write), or a registration was refused for another
    // reason. The try counts neither way.
    Undecided,
};

}  // namespace auralcrate::auth
