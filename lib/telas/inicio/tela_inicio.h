#pragma once

#include "agente/anexo.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class BotaoMicrofone;
class CaixaPedido;
class CamadaOrvi;
class CartaoDeHabilidade;
class QLabel;
class SessaoVoz;
class VozDaTela;

namespace tela_inicio_detalhe {
class AvisoPareamento;
class Grade;
class Anel;
} // namespace tela_inicio_detalhe

// The home screen: a greeting, the request box (a typed request opens a new conversation of
// the assistant with it), the microphone that opens the voice overlay (a spoken request makes
// a new project for spoken delivery), a tip, the pairing notice and the eight skill cards in a
// grid of 4, 3 or 2 columns by its width. It only hands requests on: the project screen sends
// them. While one is handed on (`ocupado`) the box is blocked, the microphone and the overlay
// are out of reach and a ring turns beside the skills title.
class TelaInicio : public QWidget {
    Q_OBJECT
public:
    static constexpr int larguraMaxima = 980;
    static constexpr int espacoDaGrade = 16;

    explicit TelaInicio(QWidget* pai = nullptr);
    // A voice session still open is ended and then disposed, without waiting.
    ~TelaInicio() override;

    bool ocupado() const { return m_ocupado; }
    // The open voice session (the overlay is shown exactly while there is one), or null.
    SessaoVoz* voz() const;

    // The parts, for reading back what is shown.
    CaixaPedido* caixa() const { return m_caixa; }
    BotaoMicrofone* microfone() const { return m_microfone; }
    CamadaOrvi* camada() const;
    QWidget* avisoDePareamento() const;
    QWidget* grade() const;
    QList<CartaoDeHabilidade*> cartoes() const;
    QWidget* anel() const;

    // The number of columns of the skill grid for the width it has.
    static int colunasPara(int largura);

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;

private:
    QCoro::Task<> _comecar(QString pedido, QString nivel, QString esforco, QList<Anexo> anexos = {},
                           bool doOrvi = false);
    void _abrirOrvi();
    void _tomarOrvi();
    void _definirOcupado(bool ocupado);
    void _lerTema();

    bool m_ocupado = false;
    bool m_primeiroQuadro = false;
    VozDaTela* m_voz;
    CaixaPedido* m_caixa;
    BotaoMicrofone* m_microfone;
    QLabel* m_ola;
    QLabel* m_sub;
    QLabel* m_dica;
    QLabel* m_iconeDaDica;
    QLabel* m_titulo;
    QLabel* m_iconeDoTitulo;
    tela_inicio_detalhe::Anel* m_anel;
    tela_inicio_detalhe::AvisoPareamento* m_aviso;
    tela_inicio_detalhe::Grade* m_grade;
};
