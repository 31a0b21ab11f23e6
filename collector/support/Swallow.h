#pragma once

// Runs `action` and drops whatever it raises: for the places where a
// failure must never reach the user (a settings read then keeps its
// default, a settings write is dropped) or must not stop the work around
// it. False when the action raised.
template <class F> bool SwallowErrors(F &&action) noexcept
{
    try {
        action();
        return true;
    } catch (...) {
        return false;
    }
}
