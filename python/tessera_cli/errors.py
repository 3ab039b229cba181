"""The one failure type of the command line."""


class CliError(Exception):
    """A failure reported as one message on standard error and exit status 1."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message
