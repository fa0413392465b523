// The product library's one application object, constructed when pelvor.ds is loaded.
#include "app/my_ds.h"

CMyDS theApp;
