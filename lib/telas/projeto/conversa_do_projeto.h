#pragma once

#include "agente/anexo.h"
#include "agente/trabalhos/trabalho_do_projeto.h"
#include "dados/mensagem.h"
#include "dados/projeto_local.h"
#include "telas/projeto/lista_da_conversa.h"
#include "ui/conversa/mensagem_na_conversa.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class AvisoPorQuadro;
class BarraDoPlano;
class BarraTrabalho;
class BotaoRedondo;
class CaixaPedido;
class Dialogo;
class GaleriaDeEstilos;
class MedidorDeContexto;
class QHBoxLayout;
class QVBoxLayout;
class Vazio;

namespace conversa_detalhe {
class Centro;
} // namespace conversa_detalhe

// The conversation tab of a project screen: the project's messages (newest at the bottom, each
// centred and at most 760 px wide), then the live work bar, the plan bar, the context meter and
// the request box. Every request goes to the project's job; the tab follows the job (coalesced
// to at most one update a frame), keeps the list at its newest end unless the person reads more
// than 120 px above it, offers the plan card's and the new-product card's actions while the job
// is idle, opens the style templates and takes a request parked by another screen.
//
// How the project screen hosts it (it also builds alone, as the tests and the gallery do):
// - Make it with the project and its job (`Trabalhos::de`) once the screen has joined that job,
//   and keep it (hidden while another tab shows) until the screen leaves the job or is given
//   another project: it holds the job itself (`entrar` when made, `sair` in `soltar` or when
//   destroyed) and its end-of-turn detection starts from the job's state when it is made.
// - Loading: either await `carregar()` (loads the stored conversation unless the job works,
//   emits `carregada()`, then does `depoisDeCarregar()`), or load it by yourself and then await
//   `depoisDeCarregar()` (a forced jump to the end, then the parked request). Once per job.
// - `fimDoTurno()` is the end-of-turn hook: connect the spoken delivery's check to it.
// - `definirMicrofone` places the microphone button beside the style button.
class ConversaDoProjeto : public QWidget {
    Q_OBJECT
public:
    static constexpr int larguraMaxima = 760;
    // The reader is "at the end" while the list is at most this far above its newest end.
    static constexpr int folgaDoFim = 120;

    ConversaDoProjeto(ProjetoLocalPtr projeto, TrabalhoPtr trabalho, QWidget* pai = nullptr);
    ~ConversaDoProjeto() override;

    // Loads the tab: reads the stored conversation (kept as it is while the job works), marks
    // it loaded (`carregada()`), then runs `depoisDeCarregar()`.
    QCoro::Task<> carregar();
    // A forced jump to the end, then the request parked on Navegacao::eu(), taken once: a card's
    // context runs a conversation-only turn; a text starts the project's first npm install and
    // goes to the job; nothing parked on an idle job is an end of turn (`fimDoTurno`).
    QCoro::Task<> depoisDeCarregar();
    // Stops following the job and leaves it (once); the destructor does it too.
    void soltar();

    // Every request of the tab: a forced jump to the end, then the job's `enviar` unchanged.
    QCoro::Task<> enviar(QString texto, QString nivel, QString esforco, QList<Anexo> anexos = {});
    // After the next layout, the list jumps to its end: always with `sempre`, else only while
    // the reader is within `folgaDoFim` of it now.
    void rolarParaOFim(bool sempre = false);
    // The style templates over the window: the free gallery and "fechar"; ends when it closes.
    QCoro::Task<> abrirModelos();
    // The two actions of the new-product card.
    QCoro::Task<> continuarAquiDoCartao(Mensagem mensagem);
    QCoro::Task<> abrirProjetoDoCartao(Mensagem mensagem);

    // The microphone button, placed 6 px after the style button; taken over.
    void definirMicrofone(QWidget* botao);

    // The level and effort of the requests the screen starts by itself: the settings "nivel"
    // (else "auto") and "esforco" (else the remote configuration's default).
    static QString nivelProprio();
    static QString esforcoProprio();

    const ProjetoLocalPtr& projeto() const { return m_projeto; }
    const TrabalhoPtr& trabalho() const { return m_trabalho; }

    // The parts, for reading back what is shown; a part not shown is hidden, never null.
    Vazio* vazio() const { return m_vazio; }
    ListaDaConversa* lista() const { return m_lista; }
    // The message views made (those in or near what is shown), in conversation order.
    QList<MensagemNaConversa*> mensagens() const;
    BarraTrabalho* barraTrabalho() const { return m_barra; }
    BarraDoPlano* barraDoPlano() const { return m_plano; }
    MedidorDeContexto* medidor() const { return m_medidor; }
    CaixaPedido* caixa() const { return m_caixa; }
    BotaoRedondo* botaoModelos() const { return m_modelos; }
    // The open style templates dialog, or null.
    Dialogo* dialogoDeModelos() const;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

signals:
    // The stored conversation is in (`carregar`): the tab may replace a loading spinner.
    void carregada();
    // The job's turn has ended while the tab followed it, or the tab opened on an idle job with
    // nothing parked: where the spoken delivery of a result is checked.
    void fimDoTurno();

private:
    void _aoMudarTrabalho();
    void _verTurno();
    void _atualizar();
    void _atualizarLista();
    void _atualizarFundo();
    void _irAoFim();
    bool _foraDeVista() const;
    const Mensagem* _mensagemDa(qsizetype linha) const;
    MensagemNaConversa* _nova(qsizetype linha, QWidget* pai);
    int _estimar(qsizetype linha, int largura) const;
    GaleriaDeEstilos* _galeriaSolta(const std::optional<QString>& familia);
    QStringList _pedidos(qsizetype ate = -1) const;
    QString _ultimoPlano() const;
    QCoro::Task<> _pedidoDeAppNaConversa(QString pedido, QString nome);

    // One row per message, matched by its time and role across updates.
    struct Item {
        qint64 criado = 0;
        QString papel;
        int acoes = 0; // 0 none, 1 the plan's, 2 the new-product card's
        // What the person opened in its view, kept while the list has no view for it.
        MensagemNaConversa::Estado estado{};
    };

    ProjetoLocalPtr m_projeto;
    TrabalhoPtr m_trabalho;
    bool m_dentro = false;
    bool m_estavaTrabalhando = false;
    bool m_irAoFimPendente = false;
    // The pending jump was asked by a send (it goes whatever the reader did meanwhile).
    bool m_irAoFimSempre = false;
    // The reader scrolled away after an optional jump was asked: it is not made.
    bool m_irAoFimCancelado = false;
    // What is shown is first built when the tab is polished, under its palette holder.
    bool m_montada = false;
    // The job changed while the tab was hidden: what is shown follows when it shows again.
    bool m_atrasada = false;
    AvisoPorQuadro* m_aviso;
    QList<QMetaObject::Connection> m_ouvintes;

    Vazio* m_vazio = nullptr;
    QString m_nomeDoVazio;
    QVBoxLayout* m_area;
    ListaDaConversa* m_lista;
    std::vector<Item> m_itens;
    BarraTrabalho* m_barra;
    BarraDoPlano* m_plano;
    MedidorDeContexto* m_medidor;
    CaixaPedido* m_caixa;
    BotaoRedondo* m_modelos;
    QHBoxLayout* m_extra;
    QPointer<Dialogo> m_dialogo;
    std::optional<std::pair<bool, QString>> m_caixaMontada; // (trabalhando, dica)
};
