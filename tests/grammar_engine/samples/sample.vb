' Order totals with discounts
Imports System
Imports System.Collections.Generic

Namespace Shop
    Public Class Order
        Private ReadOnly _lines As New List(Of Decimal)()
        Public Property Customer As String = "guest"

        Public Sub AddLine(price As Decimal, Optional quantity As Integer = 1)
            If quantity <= 0 Then
                Throw New ArgumentOutOfRangeException(NameOf(quantity))
            End If
            For i As Integer = 1 To quantity
                _lines.Add(price)
            Next
        End Sub

        Public Function Total(Optional discount As Double = 0.0) As Decimal
            Dim sum As Decimal = 0D
            For Each p In _lines
                sum += p
            Next
            Select Case discount
                Case Is > 0.5
                    Return sum / 2
                Case Else
                    Return sum * CDec(1 - discount)
            End Select
        End Function
    End Class

    Module Program
        Sub Main()
            Dim o = New Order With {.Customer = "Ada"}
            o.AddLine(9.99D, 3)
            Console.WriteLine($"{o.Customer}: {o.Total(0.1):C}") ' print it
        End Sub
    End Module
End Namespace
