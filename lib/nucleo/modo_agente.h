#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// How much the agent may do without asking. Stored by name under "modo_agente"; the older
// two-valued "permissoes" is still honoured when that is missing.
enum class ModoDoAgente { planejar, perguntar, editar, total };
enum class ModoPermissao { perguntar, permitir };

QString nomeDoModo(ModoDoAgente modo);
QString nomeDoModo(ModoPermissao modo);
std::optional<ModoDoAgente> modoDoAgenteDeNome(const QString& nome);
std::optional<ModoPermissao> modoPermissaoDeNome(const QString& nome);

// Read fresh from the settings at every use, so a change applies from the next question on.
ModoDoAgente modoDoAgenteAtual();
// `permitir` exactly when the agent mode is `total`.
ModoPermissao modoPermissaoAtual();

// Both writers keep the two settings in step. The task ends when both are stored
// (ErroArquivo when the settings file cannot be written).
QCoro::Task<> gravarModoDoAgente(ModoDoAgente modo);
QCoro::Task<> gravarModoPermissao(ModoPermissao modo);
