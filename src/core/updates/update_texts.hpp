#pragma once

// The texts the updates show: tray entry, notifications, diagnostic lines and the answers of
// the update commands.

#include <string>

namespace orv {

inline constexpr const char* TRAY_CHECK = "Procurar atualização";
inline constexpr const char* TRAY_CHECKING = "Procurando atualização…";
inline std::string tray_restart_text(const std::string& version) {
  return "Reiniciar para atualizar (" + version + ")";
}

inline constexpr const char* UP_TO_DATE_TITLE = "Orv Vesk atualizado";
inline std::string up_to_date_body(const std::string& version) {
  return "Você já está na versão " + version + ".";
}
inline constexpr const char* CHECK_FAILED_TITLE = "Não consegui procurar atualização";
inline constexpr const char* READY_TITLE = "Atualização do Orv Vesk pronta";
inline std::string ready_body(const std::string& version, bool automatic) {
  if (automatic) {
    return "A versão " + version +
           " já foi baixada e entra sozinha quando o app estiver sem uso (ou instale agora em "
           "Configurações → Instalar e reiniciar).";
  }
  return "A versão " + version +
         " já foi baixada. Instale em Configurações → Instalar e reiniciar (ou no menu do ícone).";
}
inline constexpr const char* INSTALL_FAILED_TITLE = "Não consegui instalar a atualização";

inline constexpr const char* DIAGNOSTIC_PREFIX = "atualização: ";
inline std::string downloaded_line(const std::string& version) {
  return std::string(DIAGNOSTIC_PREFIX) + "versão " + version + " baixada e conferida";
}
inline constexpr const char* IDLE_INSTALL_LINE = "atualização: app sem uso, instalando sozinho";

inline std::string answer_up_to_date(const std::string& version) {
  return "Você já está na versão mais nova (" + version + ").";
}
inline std::string answer_ready(const std::string& version) {
  return "Versão " + version +
         " baixada e pronta. Clique em \"Instalar e reiniciar\" (o app fecha e volta em alguns "
         "segundos).";
}
inline std::string answer_failed(const std::string& error) {
  return "Não consegui procurar atualização: " + error;
}
inline constexpr const char* ANSWER_BUSY = "Ainda procurando… tente de novo em alguns segundos.";
inline constexpr const char* NOTHING_TO_INSTALL =
    "Nenhuma versão baixada. Clique em \"Procurar atualização\".";
inline std::string install_failed(const std::string& error) {
  return "Não consegui instalar a atualização: " + error;
}

}  // namespace orv
