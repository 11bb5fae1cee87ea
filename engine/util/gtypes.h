// Basic engine types shared by every engine layer.
#pragma once

#include <cstdint>

typedef bool GBool;
#define gTrue true
#define gFalse false

typedef unsigned char Guchar;
typedef unsigned short Gushort;
typedef unsigned int Guint;
typedef unsigned long Gulong;
typedef long long GFileOffset;
