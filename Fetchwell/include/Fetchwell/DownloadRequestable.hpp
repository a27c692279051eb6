#pragma once
#include "Fetchwell/HTTPRequestableAdditions.hpp"
