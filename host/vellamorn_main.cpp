// vellamorn: plays the song. It takes no input of any kind.
#include "host/player.h"

int main() { vellamorn::runPlayer(); }
