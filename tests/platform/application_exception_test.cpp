/*
 * Checks that ExceptionText gives a standard exception's message, and "Unknown exception" for any
 * other thrown value or a null pointer.
 */
#include "platform/ApplicationException.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

TEST(ExceptionText, WhatTheExceptionSaysOrUnknown)
{
    struct
    {
        const char *Name;
        std::exception_ptr Error;
        std::string Text;
    } const cases[] = {
        {"standard", std::make_exception_ptr(std::runtime_error("port in use")), "port in use"},
        {"other", std::make_exception_ptr(42), "Unknown exception"},
        {"none", nullptr, "Unknown exception"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExceptionText(c.Error), c.Text) << c.Name;

    try {
        throw std::logic_error("being handled");
    } catch (...) {
        // Called without an argument, it goes by the exception this catch block is handling.
        EXPECT_EQ(ExceptionText(), "being handled");
    }
}
