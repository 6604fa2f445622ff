#pragma once

#include <QString>

#include <chrono>

enum class EstadoMotor { fechado, abrindo, pronto, trabalhando, erro };
// "fechado"...; the panel reports this bare name.
QString nomeDoEstado(EstadoMotor estado);
// "EstadoMotor.fechado"...
QString textoDoEstado(EstadoMotor estado);

// Error codes kept in the engine's erro(); each is also the key of the message shown.
namespace ErroDoMotor {
inline constexpr auto motorAusente = "motor_ausente";
inline constexpr auto semCredencial = "sem_credencial";
inline constexpr auto semConfig = "sem_config";
inline constexpr auto motorCaiu = "motor_caiu";
inline constexpr auto creditos = "creditos";
inline constexpr auto limite = "limite";
inline constexpr auto ia = "ia";
inline constexpr auto rede = "rede";
inline constexpr auto interrompido = "interrompido";
} // namespace ErroDoMotor

// Time limits of the requests an engine sends beside and after a turn's prompt; tests shorten
// them.
struct LimitesDoMotor {
    std::chrono::milliseconds injecao{std::chrono::hours(2)};
    std::chrono::milliseconds compactar{std::chrono::seconds(300)};
    std::chrono::milliseconds desfazerResumo{std::chrono::seconds(120)};
    std::chrono::milliseconds assuntoNovo{std::chrono::seconds(180)};
    // All the attempts of one turn's watched prompt together.
    std::chrono::milliseconds prompt{std::chrono::seconds(7200)};
    // One run of the preview script's icon or cover mode, before its tree is killed.
    std::chrono::milliseconds imagem{std::chrono::seconds(150)};
    // One side prompt of the skill harvest or the memory notes, in the main session.
    std::chrono::milliseconds lateral{std::chrono::seconds(90)};
};
