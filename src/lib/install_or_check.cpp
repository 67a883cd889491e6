#include "lib/install_or_check.hpp"

#include <iostream>

namespace orv {

// Updates are not part of this build yet.
void install_or_check(App&) {
  std::cerr << "atualização: ainda não disponível nesta versão do app\n";
}

}  // namespace orv
