#pragma once

#include "base/aviso_por_quadro.h"

#include <QPointer>
#include <QWidget>

class Botao;
class Previa;
class QVBoxLayout;
class Vazio;
class _RotuloDaAba;
class _TextoDeCodigo;

// The project screen's preview tab: shows and drives the screen's preview runner (start,
// open the address in the browser, stop), rebuilt whenever the runner notifies. It owns
// nothing: the runner, and its server, outlive the tab and end with the screen.
class _PainelPrevia : public QWidget {
    Q_OBJECT
public:
    static constexpr int larguraMaxima = 520;

    // The preview tab over `previa`, the project screen's runner (not owned; when it goes
    // away first the tab shows nothing).
    explicit _PainelPrevia(Previa* previa, QWidget* pai = nullptr);

    Previa* previa() const { return m_previa; }

    // What it shows; each is null while not shown.
    Vazio* vazio() const { return m_vazio; } // the runner cannot run this kind of project
    _RotuloDaAba* textoNoAr() const { return m_noAr; }
    Botao* botaoAbrir() const { return m_abrir; }
    Botao* botaoParar() const { return m_parar; }
    Botao* botaoSubir() const { return m_subir; }
    _RotuloDaAba* textoDoErro() const { return m_erro; }
    // The server stopped by itself: what says so, and its last lines of output (null when it
    // wrote none).
    _RotuloDaAba* textoDaParada() const { return m_parou; }
    _TextoDeCodigo* saidaDaParada() const { return m_saidaDaParada; }

private:
    void _montar();
    void _abrirNoNavegador();

    QPointer<Previa> m_previa;
    AvisoPorQuadro m_aviso;
    QVBoxLayout* m_raiz;
    QWidget* m_corpo = nullptr;
    Vazio* m_vazio = nullptr;
    _RotuloDaAba* m_noAr = nullptr;
    Botao* m_abrir = nullptr;
    Botao* m_parar = nullptr;
    Botao* m_subir = nullptr;
    _RotuloDaAba* m_erro = nullptr;
    _RotuloDaAba* m_parou = nullptr;
    _TextoDeCodigo* m_saidaDaParada = nullptr;
};
