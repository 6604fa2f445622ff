#pragma once

#include "agente/motor/base_do_motor.h"
#include "agente/motor/depois/icone_e_capa.h"
#include "agente/motor/partida.h"

#include <QString>

// The icon and cover part over an engine base of the project. The configuration folder it reads
// is that of a start part of its own, which the test writes: the base's is read-only.
struct MotorDaImagem final : ApoioDaImagem {
    BaseDoMotor base;
    PartidaDoAgente partida;
    IconeECapa imagem{*this};

    MotorDaImagem(const QString& pasta, const QString& id,
                  const QString& idioma = QStringLiteral("pt"))
        : base(pasta, id, idioma, false),
          partida(PastaDoProjeto(pasta), id, idioma, false,
                  [this](const QString& linha) { base.anotar(linha); }) {}

    const PastaDoProjeto& pastaDoProjeto() const override { return base.pastaDoProjeto(); }
    const QString& id() const override { return base.id(); }
    const QString& idioma() const override { return base.idioma(); }
    const std::optional<QString>& pastaConfig() const override { return partida.pastaConfig(); }
    void anotar(const QString& linha) override { base.anotar(linha); }
    void avisarMudanca() override { base.avisarMudanca(); }
    Transcricao& transcricao() override { return base.transcricao(); }
    SinalDeCancelamento* sinalDeCancelamento() const override { return base.sinalDeCancelamento(); }
    const LimitesDoMotor& limites() const override { return base.limites(); }
};
