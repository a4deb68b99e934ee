/*
 * Holds a single placeholder test that succeeds without calling a builder.
 */
#include <gtest/gtest.h>

#include "lib/engine/template_forge/template_forge.h"

TEST(TemplateForge, Placeholder) { SUCCEED(); }
