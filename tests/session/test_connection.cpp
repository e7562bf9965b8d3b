#include "fixture.h"
#include <gtest/gtest.h>
TEST(Connection, Placeholder) {}
