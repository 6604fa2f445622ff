/*
 * Chooses what a tap on the microphone button does, and chooses again when the session reports a
 * change or definirOcupado is called.
 */
#include "ui/voz/botao_microfone.h"

#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "ui/controles/avisos.h"
#include "ui/controles/icones.h"

using namespace Qt::Literals::StringLiterals;

BotaoMicrofone::BotaoMicrofone(Dados dados, QWidget* pai, SessaoApp* sessao)
    : BotaoRedondo({.icone = Icones::microfone(), .tamanho = 32}, pai), m_dados(std::move(dados)),
      m_sessao(sessao ? sessao : &SessaoApp::eu()) {
    connect(m_sessao, &SessaoApp::mudou, this, &BotaoMicrofone::montar);
    montar();
}

void BotaoMicrofone::definirOcupado(bool ocupado) {
    m_dados.ocupado = ocupado;
    montar();
}

void BotaoMicrofone::montar() {
    definirRotulo(T::x(m_dados.chaveDica));
    // Tested first: a busy screen, or a session already destroyed (the QPointer is then null),
    // leaves the button without an action whatever the sign-in mode.
    if (m_dados.ocupado || !m_sessao) {
        definirAoTocar({});
    } else if (m_sessao->modoEntrada() == ModoEntrada::sessao) {
        definirAoTocar(m_dados.aoTocar);
    } else {
        definirAoTocar([this] { Avisos::mostrar(this, T::x(u"voz_so_conta"_s)); });
    }
}
