// The product's version: the source's identity and the settings text carry it.
#pragma once

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 3;
constexpr int kVersionBuild = 29;
