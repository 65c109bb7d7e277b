// Expects an operation to fail as an allocation failure does: std::bad_alloc with the given message.
#pragma once

#include <gtest/gtest.h>

#include <new>

// Expects the failure of a buffer with its message.
template <typename Operation> void expectFailure(Operation operation, const char* message)
{
    try {
        operation();
        ADD_FAILURE() << "no failure, expected " << message;
    } catch (const std::bad_alloc& failure) {
        EXPECT_STREQ(failure.what(), message);
    }
}
