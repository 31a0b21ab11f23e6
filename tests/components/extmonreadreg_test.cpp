/*
 * Checks that a new TExtMonReadReg starts with its fixed search key and empty name, result and
 * paths, that About ignores what is set, and that it is deleted with its QObject owner.
 */
#include "framework/components/ExtMonReadReg.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace {

TEST(ExtMonReadRegTest, StartsWithTheSearchKeyAndBelongsToItsOwner)
{
    auto owner = std::make_unique<QObject>();
    QPointer<TExtMonReadReg> holder = new TExtMonReadReg(owner.get());
    EXPECT_EQ(holder->SearchKey, "\\SOFTWARE\\Orvelund\\Lumiscan\\External Collect\\1.0\\");
    EXPECT_EQ(holder->MonitorName, "");
    EXPECT_FALSE(holder->SearchResult);
    EXPECT_EQ(holder->SaveFileName(), "");
    EXPECT_EQ(holder->RegistryPath(), "");
    EXPECT_EQ(holder->Executable(), "");
    holder->SetAbout("stored with a form");
    EXPECT_EQ(holder->About(), "Version 1.0, 20020409");
    holder->MonitorName = "Quorvitane";
    EXPECT_EQ(holder->MonitorName, "Quorvitane");
    // The QPointer becomes null only because destroying the owner deletes its child.
    owner.reset();
    EXPECT_TRUE(holder.isNull());
}

} // namespace
