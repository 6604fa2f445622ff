#pragma once

#include "ui/controles/botao_redondo.h"

#include <QPointer>

class SessaoApp;

// The microphone button a screen places beside its request box to open a voice session:
// a 32-pixel unfilled round button. Voice belongs to accounts: signed in with an access key,
// a tap only explains that. It follows the session's sign-in mode by itself.
class BotaoMicrofone : public BotaoRedondo {
    Q_OBJECT
public:
    struct Dados {
        std::function<void()> aoTocar{}; // opens the voice session
        bool ocupado = false;            // the screen is busy: no action
        QString chaveDica{};             // text key of the tooltip ("voz_botao"...)
    };

    // Follows `sessao` (the application's session when none is given).
    explicit BotaoMicrofone(Dados dados, QWidget* pai = nullptr, SessaoApp* sessao = nullptr);

    void definirOcupado(bool ocupado);
    bool ocupado() const { return m_dados.ocupado; }

private:
    void montar();

    Dados m_dados;
    QPointer<SessaoApp> m_sessao;
};
