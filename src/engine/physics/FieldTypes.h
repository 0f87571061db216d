#pragma once
// Vector and colour fields for the component registry now live with the registry
// (engine/core/VectorFields.h, included by Registry.h); this header stays so existing
// includes keep working.
#include "engine/core/Registry.h"
