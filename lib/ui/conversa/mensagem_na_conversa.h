#pragma once

#include "dados/mensagem.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class Botao;
class ListaPassos;
class QLabel;
class QSpacerItem;
class QVBoxLayout;
class TextoDeBloco;
class TextoRico;
class _ArquivoDaBolha;
struct Cores;

// The look a message takes, picked from its role in this order.
enum class VisualDaMensagem { nota, pedido, plano, projeto, resposta };

// One message of a project's conversation: a system note, the person's request, the plan
// card, the new-product card, or the agent's answer with its steps. Everything that came from
// outside is drawn as plain text. A new message is given in place: an answer keeps its text
// and step views and only tells them what changed, so a streamed turn does not rebuild them.
class MensagemNaConversa : public QWidget {
    Q_OBJECT
public:
    struct Dados {
        Mensagem mensagem{};
        bool aoVivo = false;
        // The plan card's pair and the new-product card's pair: a card shows its buttons only
        // when one of its pair is given, the other one disabled.
        std::function<void()> aoAprovarPlano{};
        std::function<void()> aoAlterarPlano{};
        std::function<void()> aoAbrirProjeto{};
        std::function<void()> aoContinuarAqui{};
        // Shown in the plan card above its buttons; taken over by the view.
        QWidget* galeria = nullptr;
        // Builds the gallery strip of an answer that carries a style marker, for its family
        // (none for a marker without one); called when a family first appears or changes.
        std::function<QWidget*(const std::optional<QString>&)> galeriaSolta{};
    };

    explicit MensagemNaConversa(Dados dados, QWidget* pai = nullptr);

    // Another state of the message shown (the job's live message as it grows).
    void definir(const Mensagem& mensagem, bool aoVivo);
    const Mensagem& mensagem() const { return _dados.mensagem; }
    bool aoVivo() const { return _dados.aoVivo; }

    static VisualDaMensagem visualDe(const Mensagem& mensagem);
    VisualDaMensagem visual() const { return _visual; }

    // What the person opened in the view (the step list folded, more of a long text or of the
    // steps shown): kept by a list that lets the view go and given to the one it makes again.
    struct Estado {
        bool passosAbertos = true;
        qsizetype passosMostrados = 0;
        qsizetype textoAte = 0; // of the answer's first text, or of the card's
        qsizetype fimAte = 0;   // of the text after the steps
        qsizetype pedidoAte = 0;
        bool operator==(const Estado&) const = default;
    };
    Estado estado() const;
    void restaurar(const Estado& estado);

    // What is shown, for tests: null when the look has no such part.
    QLabel* textoDaNota() const { return _textoDaNota; }
    QWidget* avatar() const { return _avatar; }
    QString inicialDoAvatar() const { return _inicial; }
    QList<_ArquivoDaBolha*> chips() const { return _chips; }
    TextoDeBloco* textoDoPedido() const { return _textoDoPedido; }
    // A long request shows a page at a time: the "show more" button while some is left.
    Botao* botaoMaisDoPedido() const { return _maisDoPedido; }
    void mostrarMaisDoPedido();
    QWidget* linhaDaFila() const { return _linhaDaFila; }
    QLabel* cabecalhoDoCartao() const { return _cabecalho; }
    QWidget* cartao() const { return _cartao; }
    TextoRico* textoDoCartao() const { return _textoRicoDoCartao; }
    TextoDeBloco* textoDoProjeto() const { return _textoDoProjeto; }
    Botao* botaoPrincipal() const { return _botaoPrincipal; }
    Botao* botaoSecundario() const { return _botaoSecundario; }
    QWidget* galeria() const { return _galeria; }
    TextoRico* inicio() const { return _inicio; }
    QWidget* caixaDeErro() const { return _caixaDeErro; }
    QLabel* textoDoErro() const { return _textoDoErro; }
    ListaPassos* listaPassos() const { return _listaPassos; }
    TextoRico* fim() const { return _fim; }
    QWidget* faixaDaGaleria() const { return _faixa; }

protected:
    bool event(QEvent* e) override;

private:
    void _montar();
    void _limpar();
    void _montarNota(const Cores& c);
    void _montarPedido(const Cores& c);
    void _montarPlano(const Cores& c);
    void _montarProjeto(const Cores& c);
    void _montarResposta(const Cores& c);
    void _atualizarResposta();
    QWidget* _cabecalhoDeCartao(const QIcon& icone, const QColor& corDoIcone, const QString& chave,
                                const Cores& c, QWidget* pai);

    Dados _dados;
    VisualDaMensagem _visual = VisualDaMensagem::resposta;
    const Cores* _cores = nullptr;
    QVBoxLayout* _coluna;
    QWidget* _corpo = nullptr;

    QLabel* _textoDaNota = nullptr;
    QWidget* _avatar = nullptr;
    QString _inicial;
    QList<_ArquivoDaBolha*> _chips;
    TextoDeBloco* _textoDoPedido = nullptr;
    // How much of the request is shown.
    qsizetype _pedidoAte = 0;
    Botao* _maisDoPedido = nullptr;
    QWidget* _linhaDaFila = nullptr;
    QWidget* _cartao = nullptr;
    QLabel* _cabecalho = nullptr;
    TextoRico* _textoRicoDoCartao = nullptr;
    TextoDeBloco* _textoDoProjeto = nullptr;
    Botao* _botaoPrincipal = nullptr;
    Botao* _botaoSecundario = nullptr;
    QPointer<QWidget> _galeria;

    // The answer's parts, in their order, each with the gap above it.
    QVBoxLayout* _layoutDaResposta = nullptr;
    TextoRico* _inicio = nullptr;
    QWidget* _caixaDeErro = nullptr;
    QLabel* _textoDoErro = nullptr;
    ListaPassos* _listaPassos = nullptr;
    TextoRico* _fim = nullptr;
    QWidget* _faixa = nullptr;
    // The family the strip was built for: none while no strip is built.
    std::optional<std::optional<QString>> _familiaDaFaixa;
};
