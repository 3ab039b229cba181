"""The one failure type of the command line."""


class CliError(Exception):
    """A failure reported as one message on standard error and exit status 1."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


def check_utf8(what: str, text: str) -> None:
    """Arguments reach Python with bytes that are not UTF-8 kept as surrogates; such a text
    cannot reach the module or a database."""
    try:
        text.encode("utf-8")
    except UnicodeEncodeError as error:
        at = len(text[: error.start].encode("utf-8", "surrogateescape"))
        raise CliError(f"{what} is not UTF-8 text (byte {at})") from None
