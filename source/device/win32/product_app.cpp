// The product library's one application object, constructed when pelvor.ds is loaded.
#include "device/my_ds.h"

CMyDS theApp;
