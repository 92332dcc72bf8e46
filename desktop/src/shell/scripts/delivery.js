return location.protocol + "//" + location.host + "/" === origin && (__BRIVOL_DELIVER__(batch), true);
